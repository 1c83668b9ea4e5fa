// Entry of the widget tests: Qt on its offscreen platform, then the tests.
#include <gtest/gtest.h>

#include <QByteArray>

#include "platform/application.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  platform::Application->Initialize();
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  platform::Application->Finalize();
  return result;
}
