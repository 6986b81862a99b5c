#pragma once
// A row's look and band, from its kind of drive, its label and its free space.
#include "state/ProgramState.h"
#include "state/TableFacts.h"

namespace tarvole {

// The flags and colours of a drive's row, from the kinds table and the host
// label. A drive without a row still has the look its row would have.
RowState ClassifyRow(const DriveRecord& record);

// Whether a row's free space is ever banded: never on a host row nor for the
// kinds the table does not band.
bool IsBanded(const RowState& look, const DriveRecord& record);
// The colour band of a row's free space.
Band BandOf(const RowState& look, const DriveRecord& record, long double alertLimit);

}  // namespace tarvole
