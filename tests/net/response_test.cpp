// The status code and the moved location read out of an answer.
#include "net/response.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct StatusRow {
    std::string answer;
    int code;
};

TEST(GetHTTPStatus, ReadsTheCodeOfTheFirstLine) {
    const StatusRow rows[] = {
        {"HTTP/1.0 200 OK\r\nServer: x\r\n\r\n", 200},
        {"HTTP/1.1 404\r\n\r\n", 404},
        {"HTTP/1.0 404", 404},
        {"HTTP/1.0  301 Moved\r\n", 301},  // the code is read after leading white space
        {"\nHTTP/1.0 200 OK\r\n", 0},      // the first line is empty
        {"<html><body>no status line</body></html>", 0},
        {"HTTP/1.0 OK 200\r\n", 0},
        {"HTTP/1.0 -5 odd\r\n", -5},
        {"", 0},
        {"HTTP/1.0 99999999999999999999999 Big\r\n", 2147483647},  // held, never overflowed
        {std::string(300, 'H') + " 200 OK\r\n", 0},  // the blank lies beyond the 255 kept
        {std::string(250, 'H') + " 200 OK\r\n", 200},
        {std::string("HTTP/1.0 302 F\0und\r\n", 20), 302},
    };
    for (const StatusRow& row : rows) {
        SCOPED_TRACE(row.answer.substr(0, 40));
        int len = static_cast<int>(row.answer.size());
        EXPECT_EQ(GetHTTPStatus(row.answer.c_str(), &len), row.code);
    }
}

struct MovedRow {
    std::string answer;
    const char* moved;  // null: none
};

TEST(MovedLocation, TakesTheValueOfTheFirstLocationHeader) {
    const MovedRow rows[] = {
        {"HTTP/1.0 301 Moved\r\nLocation: /new/page.html\r\n\r\n", "/new/page.html"},
        {"HTTP/1.0 301 Moved\nlocation: http://a/b\n\n", "http://a/b"},
        {"HTTP/1.0 301 Moved\r\nLocation:/new/page.html\r\n", "new/page.html"},  // no blank
        {"HTTP/1.0 301 Moved\r\nLocation:\r\n\r\n", ""},
        {"HTTP/1.0 301 Moved\r\nLocation: ", ""},
        {"HTTP/1.0 301 Moved\r\nLocation:", ""},  // ends at the colon: nothing beyond is read
        {"HTTP/1.0 301\r\nLocation: /one\r\nLocation: /two\r\n", "/one"},
        {"HTTP/1.0 200 OK\r\nContent-Location: /alt.html\r\n", "/alt.html"},
        {"HTTP/1.0 301\r\nLOCATION: /upper\r\n", nullptr},
        {"HTTP/1.0 200 OK\r\n\r\n", nullptr},
        {"HTTP/1.0 301\r\nLocation: /with blanks  \r\n", "/with blanks  "},
    };
    for (const MovedRow& row : rows) {
        SCOPED_TRACE(row.answer);
        std::optional<std::string> moved = MovedLocation(row.answer.c_str());
        if (row.moved == nullptr) {
            EXPECT_FALSE(moved.has_value()) << *moved;
        } else {
            ASSERT_TRUE(moved.has_value());
            EXPECT_EQ(*moved, row.moved);
        }
    }
    // No answer at all names no location either.
    EXPECT_FALSE(MovedLocation(nullptr).has_value());
}

TEST(MovedLocation, CutsAVeryLongValueAt2047Characters) {
    std::string value(5000, 'v');
    std::string answer = "HTTP/1.0 301\r\nLocation: " + value + "\r\n\r\n";
    std::optional<std::string> moved = MovedLocation(answer.c_str());
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(*moved, value.substr(0, 2047));
}

// A moved location that finds the record pool full is tested with the verification that keeps
// it: RemoteVerifyTest.AFullRecordPoolReportsTheMovedLocationAndKeepsNone.

}  // namespace
