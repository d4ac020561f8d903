// Built into the chip's tests only where the build promises asserts (the Debug run that walks
// every reference log through them): a build that compiled them out fails here instead of
// passing without having checked anything.
#include <gtest/gtest.h>

namespace {

TEST(DebugBuild, AssertsAreCompiledIn) {
#ifdef NDEBUG
  FAIL() << "NDEBUG is defined: this build compiles the chip's asserts out";
#endif
}

}  // namespace
