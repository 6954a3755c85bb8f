// Marks definitions that the shared library exports with C linkage; everything else is
// hidden by the build.
//
// Functions:  YAV_EXPORT int Foo(void) { ... }
// Objects (an initialised extern declaration would warn, so they go in a block):
//   YAV_BEGIN_EXPORTED_DATA
//   YAV_EXPORTED_DATA int32_t gFoo = 0;
//   YAV_END_EXPORTED_DATA
#pragma once

#define YAV_EXPORT extern "C" __attribute__((visibility("default")))
#define YAV_BEGIN_EXPORTED_DATA extern "C" {
#define YAV_EXPORTED_DATA __attribute__((visibility("default")))
#define YAV_END_EXPORTED_DATA }
