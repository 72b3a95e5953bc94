// Test programs run with a QApplication (offscreen) and a fresh data root of their own.
#include "tests/support/test_support.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testsupport::TempRoot root;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
