#include "high/High.h"

#include "low/Low.h" // refused: mid links low privately
#include "mid/Mid.h"
#include "wire/Wire.h" // through mid's public link

int High() {
    return Mid() + Low() + kWire;
}
