/*
 * Times how long the main dialog's list takes to take in 60000 status messages, sent in batches of
 * 1000 with the event loop run after each batch. The elapsed time is printed, not checked; the
 * test fails only if the row count does not reach 60000 in time.
 */
#include <gtest/gtest.h>
#include <chrono>
#include <memory>
#include <string>
#include "app/dialog/main_dialog.h"
#include "config/settings.h"
#include "dialog_test_support.h"
#include "support/temp_tree.h"
TEST(TmpPerf, ManyLines) {
    TempTree data; SetDataPath(data.Root());
    std::unique_ptr<MainDialog> d(OpenMain(nullptr, nullptr));
    PHTMLINFOBLOCK HIB = NewInfoBlock(gMemBase);
    HIB->hwnd = d->Sink();
    auto* list = Control<QListWidget>(d.get(), ID_PROGRESS_LIST);
    auto t0 = std::chrono::steady_clock::now();
    int sent = 0;
    while (sent < 60000) {
        for (int i = 0; i < 1000; ++i, ++sent) SendMsg(HIB, ("Processing:/srv/www/some/fairly/long/path/document" + std::to_string(sent) + ".html").c_str(), ST_DOCUMENT);
        QCoreApplication::processEvents();
    }
    // The wait for the last rows is part of the measured time.
    ASSERT_TRUE(WaitFor([&] { return list->count() == 60000; }, 120000));
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    std::printf("60000 lines in %lld ms\n", static_cast<long long>(ms));
    FreeInfoBlock(HIB);
}
