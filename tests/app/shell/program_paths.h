#pragma once

// Where this build put the programs the tests start. Only program_paths.cpp is compiled
// with the paths (each test program that includes this compiles it with its own): a clone's
// absolute path on every file's command line would keep a second clone from reusing any of
// the compiler cache.
namespace programtest {

const char* TruvanePath();
const char* TruvaneSendPath();

}  // namespace programtest
