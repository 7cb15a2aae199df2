#pragma once

// Marks what libNubilo.so exports: the C functions the program binds by name.
#define NUBILO_API extern "C" __attribute__((visibility("default")))
