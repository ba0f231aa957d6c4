#include <gtest/gtest.h>

#include "platform/Resources.h"
#include "resources/ResourceTable.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  SetResourceTable(&ProgramResources);  // as the program does at its start
  return RUN_ALL_TESTS();
}
