// Divisors, multiples, parabolas, quadratic roots and factorials, with the results chosen for
// zero, negative and out-of-range arguments.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "mivora/mivora.h"

namespace {

// The value -1 stands for a result too large for int, separately for each function. The row 65536,
// 65537 guards against a wrapped product: 4295032832 cut to 32 bits would be 65536, which looks
// like a valid multiple.
TEST(Divisors, GreatestCommonDivisorAndLeastCommonMultiple) {
    struct Case {
        int a, b, gcd, lcm;
    } cases[] = {
        {12, 18, 6, 36},
        {18, 12, 6, 36},
        {4, 6, 2, 12},
        {7, 13, 1, 91},
        {5, 5, 5, 5},
        {0, 9, 9, 0},
        {9, 0, 9, 0},
        {0, 0, 0, 0},
        {-12, 18, 6, 36},
        {12, -18, 6, 36},
        {INT_MIN, 6, 2, -1}, // |INT_MIN| * 3 does not fit
        {INT_MIN, 0, -1, 0}, // gcd 2^31 does not fit
        {INT_MIN, INT_MIN, -1, -1},
        {65536, 65537, 1, -1}, // product beyond 32 bits
        {46340, 46341, 1, 46340 * 46341},
        {INT_MAX, 1, 1, INT_MAX},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetMaxComDiv(c.a, c.b), c.gcd) << c.a << ", " << c.b;
        EXPECT_EQ(GetMinComMul(c.a, c.b), c.lcm) << c.a << ", " << c.b;
    }
}

TEST(Parabola, CoefficientsThroughThreePointsAndValues) {
    ParabolaCoeffs k{};
    // The fields alternate x and y, so these are (0, 0), (2, 6) and (3, 12), all on y = x^2 + x.
    ParabolaPoints points{0, 0, 2, 6, 3, 12};
    ASSERT_EQ(GetParabolaCoff(&points, &k), 1);
    EXPECT_DOUBLE_EQ(k.a, 1);
    EXPECT_DOUBLE_EQ(k.b, 1);
    // An expected value of 0 needs an absolute tolerance, since EXPECT_DOUBLE_EQ allows only a few
    // representable steps around it.
    EXPECT_NEAR(k.c, 0, 1e-12);

    // y = -0.5x^2 + 3x - 4 through points given out of order.
    ParabolaPoints other{5, ParabolaValue(-0.5, 3, -4, 5), -1, ParabolaValue(-0.5, 3, -4, -1),
                         2, ParabolaValue(-0.5, 3, -4, 2)};
    ASSERT_EQ(GetParabolaCoff(&other, &k), 1);
    EXPECT_NEAR(k.a, -0.5, 1e-12);
    EXPECT_NEAR(k.b, 3, 1e-12);
    EXPECT_NEAR(k.c, -4, 1e-12);

    EXPECT_DOUBLE_EQ(ParabolaValue(1, 1, 0, 3), 12);
    EXPECT_DOUBLE_EQ(ParabolaValue(2, -3, 1, -2), 15);

    ParabolaCoeffs untouched{7, 8, 9};
    // The three sets repeat an x value in points 1 and 2, then 1 and 3, then 2 and 3, so each pair
    // is tested.
    for (ParabolaPoints equalX :
         {ParabolaPoints{1, 0, 1, 2, 3, 4}, ParabolaPoints{1, 0, 2, 2, 1, 4},
          ParabolaPoints{0, 0, 2, 2, 2, 4}}) {
        EXPECT_EQ(GetParabolaCoff(&equalX, &untouched), 0);
    }
    EXPECT_EQ(untouched.a, 7);
    EXPECT_EQ(GetParabolaCoff(nullptr, &k), 0);
    EXPECT_EQ(GetParabolaCoff(&points, nullptr), 0);
}

TEST(Parabola, Roots) {
    struct Case {
        double a, b, c;
        int result;
        // root1 takes the positive square root: for 1, -3, 2 it is (3 + 1) / 2 = 2 and root2 is (3
        // - 1) / 2 = 1. Rows with result 0 do not use these columns.
        double root1, root2;
    } cases[] = {
        {1, -3, 2, 1, 2, 1},
        {1, 2, 1, 1, -1, -1},
        {1, 0, 1, 0, 0, 0},
        {0, 2, -4, 1, 2, 2},
        {0, 0, 5, 0, 0, 0},
        {2, 0, -8, 1, 2, -2},
        // Discriminants within the 1e-10 band count as 0, the negative bound included.
        {1, 0, 0.25e-10, 1, 0, 0}, // D = -1e-10
        {1, 0, -0.2e-10, 1, 0, 0}, // D = 0.8e-10
        {1, 0, 0.3e-10, 0, 0, 0},  // D = -1.2e-10
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.c);
        // No row has 99 as a root, so finding it afterwards shows that a failed call stored
        // nothing.
        double r1 = 99, r2 = 99;
        EXPECT_EQ(ParabolResolve(c.a, c.b, c.c, &r1, &r2), c.result);
        if (c.result) {
            // The tolerance is tight enough to test the band: D = 0.8e-10 used as it is would give
            // roots near 4.5e-6 and -4.5e-6, not 0.
            EXPECT_NEAR(r1, c.root1, 1e-9);
            EXPECT_NEAR(r2, c.root2, 1e-9);
        } else {
            EXPECT_EQ(r1, 99);
            EXPECT_EQ(r2, 99);
        }
    }
    double r = 0;
    // The equation has the real roots 2 and 1, so a result of 0 here comes from the null pointer.
    EXPECT_EQ(ParabolResolve(1, -3, 2, nullptr, &r), 0);
    EXPECT_EQ(ParabolResolve(1, -3, 2, &r, nullptr), 0);
}

// 13! is 6227020800, above INT_MAX, so 12 is the last argument with a real factorial.
TEST(Factorial, SmallValuesAndTheLimit) {
    struct Case {
        int n, value;
    } cases[] = {{INT_MIN, 1},  {-3, 1},         {0, 1},   {1, 1},       {5, 120},
                 {10, 3628800}, {12, 479001600}, {13, -1}, {INT_MAX, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(Factorial(c.n), c.value) << c.n;
}

} // namespace
