#include <stdlib.h>

#include <QApplication>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include "support/whenmodal.h"

int main(int argc, char** argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0)
            listing = true;
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new talvorin::testing::ModalWaitCheck);
    // Listing the tests needs no display.
    if (listing)
        return RUN_ALL_TESTS();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The program keeps settings in the user's configuration directory; the
    // tests keep theirs in a directory of their own, never the user's.
    std::string config = (std::filesystem::temp_directory_path() / "talvorin-config-XXXXXX").string();
    if (!mkdtemp(config.data()))
        return 1;
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    int result;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    std::error_code ec;
    std::filesystem::remove_all(config, ec);
    return result;
}
