/* The exported functions of the hashing library. */
#ifndef TAMSELYP_H
#define TAMSELYP_H

#ifdef _WIN32
#  define TYP_EXPORT __declspec(dllexport)
#else
#  define TYP_EXPORT __attribute__((visibility("default")))
#endif

#endif
