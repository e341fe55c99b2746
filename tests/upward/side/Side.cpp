#include "low/Low.h"
#include "mid/Mid.h"   // refused: beside side, not linked
#include "wire/Wire.h" // refused: the header-only library is not linked either

int Side() {
    return Low() + Mid() + kWire;
}
