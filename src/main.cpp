/*
 * Passes the command-line arguments to the run and returns its result as exit status.
 */
#include "knotpeg/platform/console.hpp"
#include "knotpeg/run/run.hpp"

int main(int argc, char** argv) {
    const knotpeg::ProgramArguments arguments = knotpeg::program_arguments(argc, argv);
    return knotpeg::run_program(arguments.count(), arguments.pointers.data());
}
