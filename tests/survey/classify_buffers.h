#pragma once
// Every buffer the classifier hands over has the size its driver expects, so no
// driver answer can write past it.
#include <gtest/gtest.h>

#include "fakes/FakeDosMachine.h"

namespace tarvole::testing {

inline void ExpectBuffersOfTheirSizes(const FakeDosMachine& machine) {
  for (const FakeCall& call : machine.calls) {
    SCOPED_TRACE(call.Name());
    std::size_t expected = 0;
    if (call.kind == FakeCall::Kind::Int21) {
      if (call.registers.ah() == 0x3D) expected = sizeof "@DSKREET";
      if (call.registers.ax == 0x4403) expected = 11;
      if (call.registers.ax == 0x4404) expected = 12;
      if (call.registers.ax == 0x440D) expected = 40;
    }
    if (call.kind == FakeCall::Kind::Int25) {
      expected = 10;
      EXPECT_EQ(call.sectorBufferSize, 512u);
    }
    EXPECT_EQ(call.buffer.size(), expected);
  }
}

}  // namespace tarvole::testing
