#include "high/High.h" // tests reach anywhere

int main() {
    return High() == 0;
}
