// Small numeric helpers: divisors and multiples, parabolas, quadratic roots, factorials.
#include <climits>
#include <cmath>
#include <cstdint>

#include "mivora/mivora.h"

namespace {

// Subtracting in unsigned arithmetic also works for INT_MIN, giving 2147483648, where negating the
// int would overflow.
uint32_t Magnitude(int value) {
    return value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
}

// Euclid's algorithm on the smaller and the larger magnitude; gcd(0, b) = b.
uint32_t Gcd(uint32_t a, uint32_t b) {
    uint32_t smaller = a < b ? a : b;
    uint32_t larger = a < b ? b : a;
    if (smaller == 0) return larger;
    // For 12 and 18 the remainder is 6, then 12 % 6 is 0 and 6 is returned.
    while (uint32_t remainder = larger % smaller) {
        larger = smaller;
        smaller = remainder;
    }
    return smaller;
}

} // namespace

extern "C" {

int GetMaxComDiv(int a, int b) {
    uint32_t gcd = Gcd(Magnitude(a), Magnitude(b));
    // Only INT_MIN paired with 0 or itself gets here with 2147483648, which no int can hold.
    return gcd > INT_MAX ? -1 : static_cast<int>(gcd);
}

int GetMinComMul(int a, int b) {
    uint32_t magnitudeA = Magnitude(a);
    uint32_t magnitudeB = Magnitude(b);
    if (magnitudeA == 0 || magnitudeB == 0) return 0;
    // Dividing first keeps the product small: 4 and 6 give 4 / 2 * 6 = 12.
    uint64_t lcm = uint64_t{magnitudeA} / Gcd(magnitudeA, magnitudeB) * magnitudeB;
    return lcm > INT_MAX ? -1 : static_cast<int>(lcm);
}

int GetParabolaCoff(const ParabolaPoints* points, ParabolaCoeffs* out) {
    if (!points || !out) return 0;
    const ParabolaPoints& p = *points;
    // Equal x values would make a divisor below zero.
    if (p.x1 == p.x2 || p.x1 == p.x3 || p.x2 == p.x3) return 0;
    double d1 = p.x1 - p.x2;
    double s1 = p.x1 * p.x1 - p.x2 * p.x2;
    double s3 = p.x3 * p.x3 - p.x2 * p.x2;
    double d3 = p.x3 - p.x2;
    // Differences from point 2 remove c, then b is eliminated to leave a.
    double a = ((p.y1 - p.y2) * d3 / d1 - (p.y3 - p.y2)) / (s1 * d3 / d1 - s3);
    double b = ((p.y1 - p.y2) - a * s1) / d1;
    out->a = a;
    out->b = b;
    out->c = p.y1 - b * p.x1 - a * p.x1 * p.x1;
    return 1;
}

double ParabolaValue(double a, double b, double c, double x) {
    return (a * x + b) * x + c;
}

int ParabolResolve(double a, double b, double c, double* root1, double* root2) {
    if (!root1 || !root2) return 0;
    if (a != 0) {
        double d = b * b - 4 * a * c;
        if (d < -1e-10) return 0;
        // A discriminant within 1e-10 of zero counts as rounding error and gives a double root.
        if (d < 1e-10) d = 0;
        double root = std::sqrt(d);
        *root1 = (root - b) / (2 * a);
        *root2 = (-b - root) / (2 * a);
        return 1;
    }
    if (b == 0) return 0;
    *root1 = *root2 = -(c * (1 / b));
    return 1;
}

int Factorial(int n) {
    // 12! is 479001600; 13! exceeds INT_MAX. For n below 2, negatives included, the result is 1.
    if (n > 12) return -1;
    int product = 1;
    for (int k = 2; k <= n; ++k)
        product *= k;
    return product;
}

} // extern "C"
