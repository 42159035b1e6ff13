// Pointer acceleration: motion deltas through both schemes against the
// profile and velocity formulas computed here, and the tuning properties.
#include <gtest/gtest.h>

#include <cmath>

#include <X11/Xatom.h>

#include "input_fixture.h"
#include "ptrveloc.h"

namespace tarn::test {
namespace {

// The smooth step S(t) of the profiles.
double S(double t)
{
    double x = 2 * t - 1;
    return (x * sqrt(1 - x * x) + asin(x)) / M_PI + 0.5;
}

// The classic profile with a threshold: the simple smooth profile.
double SimpleSmooth(double v, double th, double acc)
{
    if (v < 1)
        return 2 * S((v + 1) / 2) - 1;
    if (th < 1)
        th = 1;
    if (v <= th)
        return 1;
    if (v / th >= acc)
        return acc;
    return 1 + (acc - 1) * S(v / th / acc);
}

class AccelTest : public InputFixture {
  protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        mouse = FindDevice("Tarn mouse");
        ASSERT_NE(mouse, nullptr);
        vel = GetDevicePredictableAccelData(mouse);
        ASSERT_NE(vel, nullptr);
    }

    // Runs one motion through the predictable scheme.
    std::pair<double, double> Predict(double dx, double dy, CARD32 time)
    {
        ValuatorMask mask;
        valuator_mask_zero(&mask);
        valuator_mask_set_double(&mask, 0, dx);
        valuator_mask_set_double(&mask, 1, dy);
        acceleratePointerPredictable(mouse, &mask, time);
        return {valuator_mask_get_double(&mask, 0), valuator_mask_get_double(&mask, 1)};
    }

    DeviceIntPtr mouse = nullptr;
    DeviceVelocityPtr vel = nullptr;
};

// Direction bits of a motion: neighbouring compass bits for small motions,
// else the two octants around its angle.
int Direction(int dx, int dy)
{
    if (dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1) {
        const int N = 1, NE = 2, E = 4, SE = 8, So = 16, SW = 32, W = 64, NW = 128;
        if (dx > 0 && dy > 0)
            return E | SE | So;
        if (dx > 0 && dy < 0)
            return N | NE | E;
        if (dx < 0 && dy < 0)
            return W | NW | N;
        if (dx < 0 && dy > 0)
            return W | SW | So;
        if (dx > 0)
            return NE | E | SE;
        if (dx < 0)
            return NW | W | SW;
        if (dy > 0)
            return SE | So | SW;
        if (dy < 0)
            return NE | N | NW;
        return 255;
    }
    double r = (atan2(dy, dx) + 2.5 * M_PI) / (M_PI / 4);
    int i1 = (int)(r + 0.1) % 8, i2 = (int)(r + 0.9) % 8;
    return (1 << i1) | (1 << i2);
}

TEST_F(AccelTest, PredictableSchemeFollowsTheVelocityAndProfile)
{
    // Default control 2/1, threshold 4, classic profile.
    ASSERT_EQ(mouse->ptrfeed->ctrl.num, 2);
    ASSERT_EQ(mouse->ptrfeed->ctrl.threshold, 4);
    const double th = 4, acc = 2;
    auto B = [&](double v) { return std::max(1.0, SimpleSmooth(v, th, acc)); };

    struct Motion {
        double dx, dy;
        CARD32 time;
    };
    const Motion motions[] = {{1, 0, 1000},  {10, 0, 1010}, {10, 0, 1020},  {3, 4, 1025},
                              {0, 2, 1045},  {-7, 0, 1050}, {-7, -1, 1060}, {2, 2, 1500},
                              {30, 5, 1510}, {30, 5, 1516}};
    // The model: each motion starts a tracker (its time and direction); a
    // tracker accumulates every later motion.
    std::vector<Motion> history;
    std::vector<int> dirs;
    double velocity = 0, lastDx = 0, lastDy = 0;
    for (const Motion &m : motions) {
        SCOPED_TRACE(testing::Message() << "motion at " << m.time);
        double lastVelocity = velocity;
        // Trackers from newest to oldest, at most 15 behind the new one.
        double result = 0, initial = 0;
        bool haveInitial = false;
        int dir = 255;
        for (int offset = 1; offset < 16 && offset <= (int)history.size(); offset++) {
            size_t idx = history.size() - (size_t)offset;
            int age = (int)(m.time - history[idx].time);
            if (age >= 300 || age < 0)
                break;
            dir &= dirs[idx];
            if (!dir)
                break;
            double sx = 0, sy = 0;
            for (size_t j = idx + 1; j < history.size(); j++) {
                sx += history[j].dx;
                sy += history[j].dy;
            }
            sx += m.dx;
            sy += m.dy;
            double tv = age > 0 ? sqrt(sx * sx + sy * sy) / age * 10.0 : 0;
            if ((!haveInitial || offset <= 2) && tv != 0) {
                result = initial = tv;
                haveInitial = true;
                continue;
            }
            if (tv == 0)
                continue;
            double diff = fabs(initial - tv);
            if (diff > 1.0 && diff / (initial + tv) >= 0.2)
                break;
            result = tv;
        }
        velocity = result;
        bool reset = velocity == 0;
        double factor;
        if (velocity <= 0)
            factor = 1;
        else if (velocity != lastVelocity)
            factor = (B(velocity) + B(lastVelocity) + 4 * B((velocity + lastVelocity) / 2)) / 6;
        else
            factor = B(velocity);
        double ex = m.dx, ey = m.dy;
        if (factor != 1) {
            if (factor > 1 && !reset) {
                auto soften = [](double prevd, double d) {
                    if (d < -1 || d > 1) {
                        if (d > prevd)
                            return d - 0.5;
                        if (d < prevd)
                            return d + 0.5;
                    }
                    return d;
                };
                ex = soften(lastDx, ex);
                ey = soften(lastDy, ey);
            }
        }
        double wantX = m.dx != 0 ? factor * ex : 0;
        double wantY = m.dy != 0 ? factor * ey : 0;

        auto r = Predict(m.dx, m.dy, m.time);
        EXPECT_NEAR(vel->velocity, velocity, 1e-9);
        EXPECT_NEAR(r.first, wantX, 1e-9);
        EXPECT_NEAR(r.second, wantY, 1e-9);
        lastDx = ex;
        lastDy = ey;
        history.push_back(m);
        dirs.push_back(Direction((int)m.dx, (int)m.dy));
    }
}

TEST_F(AccelTest, SlowMotionBelowTheThresholdIsNotScaled)
{
    Predict(1, 0, 1000);
    auto r = Predict(1, 0, 1100);  // velocity 0.1: factor max(1, profile) = 1
    EXPECT_DOUBLE_EQ(r.first, 1);
    EXPECT_DOUBLE_EQ(r.second, 0);
    // Motions more than 300 ms apart reset the velocity.
    Predict(20, 0, 2000);
    r = Predict(20, 0, 2400);
    EXPECT_EQ(vel->velocity, 0);
    EXPECT_DOUBLE_EQ(r.first, 20);
}

TEST_F(AccelTest, PropertiesAreCheckedAndTuneTheScheme)
{
    Atom floatType = XIGetKnownProperty("FLOAT");
    Atom constDecel = XIGetKnownProperty("Device Accel Constant Deceleration");
    Atom adaptDecel = XIGetKnownProperty("Device Accel Adaptive Deceleration");
    Atom scaling = XIGetKnownProperty("Device Accel Velocity Scaling");
    Atom profile = XIGetKnownProperty("Device Accel Profile");
    float zero = 0, half = 0.5f, two = 2, two_floats[2] = {4, 9};
    int eight = 8, none = -1, power = 5;

    EXPECT_EQ(
        XIChangeDeviceProperty(mouse, constDecel, floatType, 32, PropModeReplace, 1, &zero, FALSE),
        BadValue);
    EXPECT_EQ(
        XIChangeDeviceProperty(mouse, adaptDecel, floatType, 32, PropModeReplace, 1, &half, FALSE),
        BadValue);
    EXPECT_EQ(
        XIChangeDeviceProperty(mouse, profile, XA_INTEGER, 32, PropModeReplace, 1, &eight, FALSE),
        BadValue);
    EXPECT_EQ(
        XIChangeDeviceProperty(mouse, profile, floatType, 32, PropModeReplace, 1, &two, FALSE),
        BadMatch);
    EXPECT_EQ(vel->const_acceleration, 1.0);
    EXPECT_EQ(vel->min_acceleration, 1.0);

    ASSERT_EQ(XIChangeDeviceProperty(mouse, scaling, floatType, 32, PropModeReplace, 2, two_floats,
                                     FALSE),
              Success);
    EXPECT_EQ(vel->corr_mul, 4.0);
    ASSERT_EQ(
        XIChangeDeviceProperty(mouse, constDecel, floatType, 32, PropModeReplace, 1, &two, FALSE),
        Success);
    EXPECT_EQ(vel->const_acceleration, 0.5);
    ASSERT_EQ(
        XIChangeDeviceProperty(mouse, adaptDecel, floatType, 32, PropModeReplace, 1, &two, FALSE),
        Success);
    EXPECT_EQ(vel->min_acceleration, 0.5);
    ASSERT_EQ(
        XIChangeDeviceProperty(mouse, profile, XA_INTEGER, 32, PropModeReplace, 1, &power, FALSE),
        Success);
    EXPECT_EQ(vel->statistics.profile_number, AccelProfilePower);

    // Profile none with constant deceleration 1 turns acceleration off.
    float one = 1;
    ASSERT_EQ(
        XIChangeDeviceProperty(mouse, profile, XA_INTEGER, 32, PropModeReplace, 1, &none, FALSE),
        Success);
    ASSERT_EQ(
        XIChangeDeviceProperty(mouse, constDecel, floatType, 32, PropModeReplace, 1, &one, FALSE),
        Success);
    Predict(50, 50, 1000);
    auto r = Predict(50, 50, 1001);
    EXPECT_EQ(r.first, 50);
    EXPECT_EQ(r.second, 50);

    // A device without the scheme answers BadValue.
    DeviceIntPtr xtest = FindDevice("Virtual core XTEST pointer");
    EXPECT_EQ(GetDevicePredictableAccelData(xtest), nullptr);
}

TEST_F(AccelTest, PowerAndLinearProfilesMatchTheirFormulas)
{
    struct Case {
        int profile;
        double v, th, acc, minAcc;
    };
    const Case cases[] = {
        {AccelProfilePower, 6, 4, 2, 1},         {AccelProfilePower, 3, 4, 2, 1},
        {AccelProfileLinear, 3, 4, 2.5, 1},      {AccelProfileSmoothLimited, 2, 4, 3, 1},
        {AccelProfileSmoothLimited, 5, 4, 3, 1}, {AccelProfileSmoothLinear, 9, 4, 3, 1},
        {AccelProfileSmoothLinear, 5, 4, 3, 1},  {AccelProfilePolynomial, 9, 4, 3, 1},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(SetAccelerationProfile(vel, c.profile));
        vel->min_acceleration = c.minAcc;
        double got = vel->Profile(mouse, vel, c.v, c.th, c.acc);
        double want = 0;
        switch (c.profile) {
        case AccelProfilePower:
            want =
                c.v <= c.th ? c.minAcc : c.minAcc * pow((c.acc - 1) * (double)0.1f + 1, c.v - c.th);
            break;
        case AccelProfileLinear:
            want = c.acc * c.v;
            break;
        case AccelProfileSmoothLimited:
            want = c.v >= c.th ? c.acc : c.minAcc + (c.acc - c.minAcc) * S(c.v / c.th);
            break;
        case AccelProfileSmoothLinear: {
            double n = (c.v - c.th) * (c.acc - 1) * 0.5;
            double r = n < 0 ? 0 : n < 2 ? 2 * S(n / 4) : (n - 2) * 2 / M_PI + 1;
            want = r + c.minAcc;
            break;
        }
        case AccelProfilePolynomial:
            want = pow(c.v, (c.acc - 1) / 2);
            break;
        }
        EXPECT_NEAR(got, want, 1e-12) << "profile " << c.profile << " v " << c.v;
    }
    EXPECT_FALSE(SetAccelerationProfile(vel, 8));
    EXPECT_FALSE(SetAccelerationProfile(vel, AccelProfileDeviceSpecific));
}

TEST_F(AccelTest, LightweightSchemeUsesThresholdOrPowerLaw)
{
    ASSERT_TRUE(InitPointerAccelerationScheme(mouse, PtrAccelLightweight));
    EXPECT_EQ(GetDevicePredictableAccelData(mouse), nullptr);
    struct Case {
        int num, den, threshold;
        int dx, dy;
        double wantX, wantY;
    };
    const Case cases[] = {
        {2, 1, 4, 2, 1, 2, 1},
        {2, 1, 4, 3, 2, 6, 4},
        {3, 2, 4, -4, 0, -6, 0},
        // Without threshold: axis x (dx^2 + dy^2)^((num/den - 1)/2) / 2.
        {3, 1, 0, 3, 4, 3 * pow(25.0, 1.0) / 2, 4 * pow(25.0, 1.0) / 2},
        {5, 2, 0, 2, 0, 2 * pow(4.0, 0.75) / 2, 0},
    };
    for (const Case &c : cases) {
        mouse->ptrfeed->ctrl.num = c.num;
        mouse->ptrfeed->ctrl.den = c.den;
        mouse->ptrfeed->ctrl.threshold = c.threshold;
        ValuatorMask mask;
        valuator_mask_zero(&mask);
        valuator_mask_set(&mask, 0, c.dx);
        valuator_mask_set(&mask, 1, c.dy);
        acceleratePointerLightweight(mouse, &mask, 0);
        EXPECT_DOUBLE_EQ(valuator_mask_get_double(&mask, 0), c.wantX);
        EXPECT_DOUBLE_EQ(valuator_mask_get_double(&mask, 1), c.wantY);
    }
    // Masters accept only the none scheme.
    EXPECT_FALSE(InitPointerAccelerationScheme(inputInfo.pointer, PtrAccelPredictable));
    EXPECT_FALSE(InitPointerAccelerationScheme(mouse, 7));
}

}  // namespace
}  // namespace tarn::test
