// quillon: prints the headers, sections, imports and exports of PE images.
#include "cli/run.h"

int main(int argc, char** argv) { return quillon::run(argc, argv); }
