// Lookup tables of the colour-space conversions, shared by the conversion and composition
// families. Every entry is a product truncated toward zero; after the tables are built the
// plain conversions use only lookups, additions and clamps, and the vector ones compute the
// same entries with integer multiplications.
#pragma once

#include <cstdint>

namespace mivora::colorspace {

// The eighteen per-channel contribution tables.
struct LookupTables {
    int32_t yFromR[256], yFromG[256], yFromB[256];
    int32_t uFromR[256], uFromG[256], uFromB[256];
    int32_t vFromR[256], vFromG[256], vFromB[256];
    int32_t rFromY[256], rFromU[256], rFromV[256];
    int32_t gFromY[256], gFromU[256], gFromV[256];
    int32_t bFromY[256], bFromU[256], bFromV[256];
};

// The tables, built on first use.
const LookupTables& Tables();

} // namespace mivora::colorspace
