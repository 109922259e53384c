// VornixConfTool: the process arguments go to the window toolkit, then to the window's options.
#include "ui/MainInterface.h"

int main(int argc, char** argv) { return vornix::applicationMain(argc, argv); }
