// The whole run's frame: cursor hidden then shown, colours given back, exit 0.
#include <gtest/gtest.h>

#include "driver/StartupExit.h"
#include "fakes/FakeDosMachine.h"
#include "fakes/FakeDosServices.h"
#include "fakes/TestConsole.h"

namespace tarvole::testing {
namespace {

TEST(StartupExit, HidesThenShowsTheCursorAndRestoresTheStartupAttribute) {
  // 0x1E differs from the usual 0x07, so giving back a fixed default instead of the startup
  // colours would fail.
  TestConsole console(25, 0x1E);
  FakeDosServices dos;
  FakeDosMachine machine;
  Platform platform{console, dos, machine};
  ProgramState state{};
  EXPECT_EQ(RunProgram(state, platform, ""), 0);
  const auto shapes = console.EventsOf(ConsoleEvent::CursorShape);
  // First and last are read next, so the list must not be empty; further changes in between are
  // allowed. Value 0 hides, 1 shows.
  ASSERT_GE(shapes.size(), 2u);
  EXPECT_EQ(shapes.front().value, 0);
  EXPECT_EQ(shapes.back().value, 1);
  EXPECT_TRUE(console.CursorVisible());
  EXPECT_EQ(console.Screen().Attribute(), 0x1E);
}

}  // namespace
}  // namespace tarvole::testing
