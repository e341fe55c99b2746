// Every spelling of an include names a header of the tree, checked as the quoted form is.
#include "../high/High.h" // refused: a path from the file's own folder
#include "Low.h"          // beside the file: its own library
#include <low/Low.h>
#include <mid/Mid.h> // refused: the tree's root is on the include path
#include <vector>    // outside the tree

int Reach() {
    return std::vector<int>{Low(), Mid(), High()}.size();
}
