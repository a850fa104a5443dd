// A tour of Vantrel2 on a simulated machine: what a user sees of the library.
#include "Demos.h"

int main() {
    RunErrorDemo();
    RunFilesDemo();
    RunImageDemo();
    RunAviDemo();
    return 0;
}
