#include "mid/Mid.h"

#include "high/High.h" // refused: above mid
#include "low/Low.h"
#include "wire/Wire.h"

int Mid() {
    return Low() + kWire;
}
