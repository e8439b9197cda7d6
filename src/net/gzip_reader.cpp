// Bounded gzip inflation on zlib's streaming interface (inflateInit2 with a gzip wrapper, whose
// check sum and length zlib verify at the end of each member).
#include "net/gzip_reader.h"

#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <climits>

struct GzipReader::Stream {
    z_stream z{};
    bool open = false;
    std::size_t inputUsed = 0;  // bytes of the compressed body zlib has taken
    ~Stream() {
        if (open) inflateEnd(&z);
    }
};

bool LooksGzipped(std::string_view body) {
    return body.size() >= 2 && static_cast<unsigned char>(body[0]) == 0x1f &&
           static_cast<unsigned char>(body[1]) == 0x8b;
}

GzipReader::GzipReader(std::string_view compressed, std::size_t limit)
    : stream_(std::make_unique<Stream>()), input_(compressed), limit_(limit) {
    // 16 + MAX_WBITS: gzip's wrapper only (a raw or zlib stream is no gzip body).
    if (inflateInit2(&stream_->z, 16 + MAX_WBITS) != Z_OK) {
        error_ = "zlib could not start inflating";
        done_ = true;
        return;
    }
    stream_->open = true;
}

GzipReader::~GzipReader() = default;

bool GzipReader::Inflate(char* into, std::size_t room, std::size_t* got) {
    z_stream& z = stream_->z;
    *got = 0;
    while (*got < room) {
        std::size_t left = input_.size() - stream_->inputUsed;
        auto inNow = static_cast<uInt>(std::min<std::size_t>(left, UINT_MAX));
        auto outNow = static_cast<uInt>(std::min<std::size_t>(room - *got, UINT_MAX));
        z.next_in = reinterpret_cast<const Bytef*>(input_.data() + stream_->inputUsed);
        z.avail_in = inNow;
        z.next_out = reinterpret_cast<Bytef*>(into + *got);
        z.avail_out = outNow;
        int rc = inflate(&z, Z_NO_FLUSH);
        stream_->inputUsed += inNow - z.avail_in;
        *got += outNow - z.avail_out;
        if (rc == Z_OK) continue;
        if (rc == Z_STREAM_END) {
            // gzip allows members one after another (cat a.gz b.gz); anything else after
            // the last member is ignored, as gzip itself does.
            if (LooksGzipped(input_.substr(stream_->inputUsed)) && inflateReset(&z) == Z_OK) {
                continue;
            }
            done_ = true;
            return true;
        }
        done_ = true;
        if (rc == Z_BUF_ERROR) {
            // No progress with room to write: the input ran out before the member's end.
            error_ = "the gzip data are cut short";
        } else {
            error_ = "damaged gzip data";
            if (z.msg != nullptr) {
                error_ += " (";
                error_ += z.msg;
                error_ += ")";
            }
        }
        return false;
    }
    return true;
}

void GzipReader::ProbePastLimit() {
    char scratch = 0;
    std::size_t got = 0;
    Inflate(&scratch, 1, &got);
    limitReached_ = got > 0;
    if (limitReached_) error_.clear();  // what lies past the limit is not read
}

bool GzipReader::Read(std::size_t most, std::string* out) {
    if (done_ || most == 0) return false;
    if (given_ >= limit_) {
        ProbePastLimit();
        done_ = true;
        return false;
    }
    std::size_t room = std::min(most, limit_ - given_);
    std::size_t old = out->size();
    out->resize(old + room);
    std::size_t got = 0;
    Inflate(out->data() + old, room, &got);
    out->resize(old + got);
    given_ += got;
    return got > 0;
}
