// How the process keeps the memory it frees: a part of the program's start, shared by everything that runs
// the program's code as the program does.
#pragma once

namespace rt {

// Memory freed by one list or workbook is kept in the process for the next one. Done once at start.
void keepFreedMemory();

}  // namespace rt
