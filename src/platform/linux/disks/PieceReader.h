#pragma once
// A file read by position from its start, a piece at a time, each piece handed
// on in order. Past a first stretch, the reads go on in a thread of their own
// while the pieces already read are handed on: a kernel table of thousands of
// mounts is then written out by the kernel while its lines are parsed, rather
// than in turns.
#include <cstddef>
#include <functional>
#include <string_view>

namespace tarvole {

using PieceVisitor = std::function<void(std::string_view piece)>;

// Reads `fd` from offset 0 until its end, a failed read, or `most` bytes.
// Where no thread can be had (no memory, no processes left), it is all read
// here.
void ReadInPieces(int fd, std::size_t most, const PieceVisitor& each);

}  // namespace tarvole
