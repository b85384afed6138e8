// How the process keeps the memory it frees: a part of the program's start, shared by everything that runs
// the program's code as the program does.
#pragma once

namespace rt {

// Memory freed by one list or workbook is kept in the process for the next one. Done once at start.
void keepFreedMemory();

// Hands what the process keeps of freed memory back to the system beyond a bounded reserve for the next
// list: the kept large blocks, and the free pages of the heap once they are more than the reserve. For the
// end of a piece of work (the lists of a window that closed), so that the process holds no more than the
// work still open needs and the reserve.
void giveBackFreedMemory();

}  // namespace rt
