#include "knotpeg/run.hpp"

int main(int argc, char** argv) {
    return knotpeg::run_program(argc, argv);
}
