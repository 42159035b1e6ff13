// Pointer acceleration. The predictable scheme estimates the pointer's
// velocity from a ring of motion trackers and maps it through a profile to
// an acceleration factor, tuned by four device properties; the lightweight
// scheme applies the pointer-control threshold or a power law directly.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <X11/Xatom.h>

#include "dix/neighbours.h"
#include "inpututils.h"
#include "os.h"
#include "ptrveloc.h"

// Direction bits; y grows downwards.
#define N         0x01
#define NE        0x02
#define E         0x04
#define SE        0x08
#define S         0x10
#define SW        0x20
#define W         0x40
#define NW        0x80
#define UNDEFINED 0xFF

ValuatorAccelerationRec pointerAccelerationScheme[] = {
    {PtrAccelNoOp, nullptr, nullptr, nullptr, nullptr},
    {PtrAccelPredictable, acceleratePointerPredictable, nullptr, InitPredictableAccelerationScheme,
     AccelerationDefaultCleanup},
    {PtrAccelLightweight, acceleratePointerLightweight, nullptr, nullptr, nullptr},
    {-1, nullptr, nullptr, nullptr, nullptr}};

// ---- velocity record --------------------------------------------------------------------

void InitVelocityData(DeviceVelocityPtr vel)
{
    memset(vel, 0, sizeof(DeviceVelocityRec));
    vel->corr_mul = 10.0;
    vel->const_acceleration = 1.0;
    vel->reset_time = 300;
    vel->use_softening = 1;
    vel->min_acceleration = 1.0;
    vel->max_rel_diff = 0.2;
    vel->max_diff = 1.0;
    vel->initial_range = 2;
    vel->average_accel = TRUE;
    SetAccelerationProfile(vel, AccelProfileClassic);
    InitTrackers(vel, 16);
}

void FreeVelocityData(DeviceVelocityPtr vel)
{
    free(vel->tracker);
    vel->tracker = nullptr;
    SetAccelerationProfile(vel, -100);
}

void InitTrackers(DeviceVelocityPtr vel, int ntracker)
{
    if (ntracker < 1) {
        ErrorF("invalid number of trackers\n");
        return;
    }
    auto *trackers = static_cast<MotionTrackerPtr>(calloc((size_t)ntracker, sizeof(MotionTracker)));
    if (!trackers)
        return;
    free(vel->tracker);
    vel->tracker = trackers;
    vel->num_tracker = ntracker;
    vel->cur_tracker = 0;
}

// ---- properties ---------------------------------------------------------------------------

static int AccelSetProfileProperty(DeviceIntPtr dev, Atom atom, XIPropertyValuePtr val,
                                   BOOL checkOnly)
{
    if (atom != XIGetKnownProperty("Device Accel Profile"))
        return Success;
    DeviceVelocityPtr vel = GetDevicePredictableAccelData(dev);
    if (!vel)
        return BadValue;
    int nelem = 1, profile = 0, *ptr = &profile;
    int rc = XIPropToInt(val, &nelem, &ptr);
    if (checkOnly) {
        if (rc)
            return rc;
        if (GetAccelerationProfile(vel, profile) == nullptr)
            return BadValue;
    }
    return SetAccelerationProfile(vel, profile) ? Success : BadValue;
}

// The three float properties: which value each sets and what it accepts.
enum class FloatProp {
    ConstDecel,
    AdaptDecel,
    VelocityScaling
};

static int AccelSetFloatProperty(DeviceIntPtr dev, Atom atom, XIPropertyValuePtr val,
                                 BOOL checkOnly)
{
    FloatProp which;
    if (atom == XIGetKnownProperty("Device Accel Constant Deceleration"))
        which = FloatProp::ConstDecel;
    else if (atom == XIGetKnownProperty("Device Accel Adaptive Deceleration"))
        which = FloatProp::AdaptDecel;
    else if (atom == XIGetKnownProperty("Device Accel Velocity Scaling"))
        which = FloatProp::VelocityScaling;
    else
        return Success;
    DeviceVelocityPtr vel = GetDevicePredictableAccelData(dev);
    if (!vel)
        return BadValue;
    int nelem = 1;
    float v = 0, *ptr = &v;
    int rc = XIPropToFloat(val, &nelem, &ptr);
    if (checkOnly) {
        if (rc)
            return rc;
        bool ok = which == FloatProp::AdaptDecel ? v >= 1.0f : v > 0;
        return ok ? Success : BadValue;
    }
    switch (which) {
    case FloatProp::ConstDecel:
        if (v > 0)
            vel->const_acceleration = 1 / v;
        break;
    case FloatProp::AdaptDecel:
        if (v >= 1.0f)
            vel->min_acceleration = 1 / v;
        break;
    case FloatProp::VelocityScaling:
        if (v > 0)
            vel->corr_mul = v;
        break;
    }
    return Success;
}

static const char *const accelPropNames[4] = {
    "Device Accel Profile", "Device Accel Constant Deceleration",
    "Device Accel Adaptive Deceleration", "Device Accel Velocity Scaling"};

static Bool InitAccelProperties(DeviceIntPtr dev, DeviceVelocityPtr vel, long *handlers)
{
    int profile = vel->statistics.profile_number;
    float values[3] = {(float)(1.0 / vel->const_acceleration), (float)(1.0 / vel->min_acceleration),
                       (float)vel->corr_mul};
    Atom floatType = XIGetKnownProperty("FLOAT");
    Atom profAtom = XIGetKnownProperty(accelPropNames[0]);
    XIChangeDeviceProperty(dev, profAtom, XA_INTEGER, 32, PropModeReplace, 1, &profile, FALSE);
    XISetDevicePropertyDeletable(dev, profAtom, FALSE);
    handlers[0] = XIRegisterPropertyHandler(dev, AccelSetProfileProperty, nullptr, nullptr);
    for (int i = 0; i < 3; i++) {
        Atom a = XIGetKnownProperty(accelPropNames[i + 1]);
        XIChangeDeviceProperty(dev, a, floatType, 32, PropModeReplace, 1, &values[i], FALSE);
        XISetDevicePropertyDeletable(dev, a, FALSE);
        handlers[i + 1] = XIRegisterPropertyHandler(dev, AccelSetFloatProperty, nullptr, nullptr);
    }
    for (int i = 0; i < 4; i++)
        if (!handlers[i])
            return FALSE;
    return TRUE;
}

// ---- scheme set-up -------------------------------------------------------------------------

Bool InitPredictableAccelerationScheme(DeviceIntPtr dev, ValuatorAccelerationRec *protoScheme)
{
    auto *vel = static_cast<DeviceVelocityPtr>(calloc(1, sizeof(DeviceVelocityRec)));
    auto *schemeData =
        static_cast<PredictableAccelSchemePtr>(calloc(1, sizeof(PredictableAccelSchemeRec)));
    long *handlers = static_cast<long *>(calloc(4, sizeof(long)));
    if (!vel || !schemeData || !handlers) {
        free(vel);
        free(schemeData);
        free(handlers);
        return FALSE;
    }
    InitVelocityData(vel);
    if (!vel->tracker) {
        free(vel);
        free(schemeData);
        free(handlers);
        return FALSE;
    }
    schemeData->vel = vel;
    schemeData->prop_handlers = handlers;
    schemeData->num_prop_handlers = 4;
    ValuatorAccelerationRec scheme = *protoScheme;
    scheme.accelData = schemeData;
    dev->valuator->accelScheme = scheme;
    if (!InitAccelProperties(dev, vel, handlers)) {
        AccelerationDefaultCleanup(dev);
        return FALSE;
    }
    return TRUE;
}

void AccelerationDefaultCleanup(DeviceIntPtr dev)
{
    if (!dev->valuator ||
        dev->valuator->accelScheme.AccelSchemeProc != acceleratePointerPredictable ||
        !dev->valuator->accelScheme.accelData)
        return;
    OsBlockSignals();
    auto *scheme = static_cast<PredictableAccelSchemePtr>(dev->valuator->accelScheme.accelData);
    dev->valuator->accelScheme.AccelSchemeProc = nullptr;
    FreeVelocityData(scheme->vel);
    free(scheme->vel);
    static const int deleteOrder[4] = {3, 2, 1, 0};
    for (int i : deleteOrder)
        XIDeleteDeviceProperty(dev, XIGetKnownProperty(accelPropNames[i]), FALSE);
    for (int i = 0; i < scheme->num_prop_handlers; i++)
        if (scheme->prop_handlers[i])
            XIUnregisterPropertyHandler(dev, scheme->prop_handlers[i]);
    free(scheme->prop_handlers);
    free(scheme);
    dev->valuator->accelScheme.accelData = nullptr;
    dev->valuator->accelScheme.AccelCleanupProc = nullptr;
    OsReleaseSignals();
}

DeviceVelocityPtr GetDevicePredictableAccelData(DeviceIntPtr dev)
{
    BUG_RETURN_VAL(!dev, nullptr);
    if (dev->valuator &&
        dev->valuator->accelScheme.AccelSchemeProc == acceleratePointerPredictable &&
        dev->valuator->accelScheme.accelData)
        return static_cast<PredictableAccelSchemePtr>(dev->valuator->accelScheme.accelData)->vel;
    return nullptr;
}

// ---- velocity -------------------------------------------------------------------------------

static int DoGetDirection(int dx, int dy)
{
    int dir = 0;
    if (dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1) {
        if (dx > 0 && dy > 0)
            dir = E | SE | S;
        else if (dx > 0 && dy < 0)
            dir = N | NE | E;
        else if (dx < 0 && dy < 0)
            dir = W | NW | N;
        else if (dx < 0 && dy > 0)
            dir = W | SW | S;
        else if (dx > 0)
            dir = NE | E | SE;
        else if (dx < 0)
            dir = NW | W | SW;
        else if (dy > 0)
            dir = SE | S | SW;
        else if (dy < 0)
            dir = NE | N | NW;
        else
            dir = UNDEFINED;
        return dir;
    }
    double r = (atan2(dy, dx) + 2.5 * M_PI) / (M_PI / 4.0);
    int i1 = (int)(r + 0.1) % 8;
    int i2 = (int)(r + 0.9) % 8;
    if (i1 < 0 || i2 < 0)
        return UNDEFINED;
    return (1 << i1) | (1 << i2);
}

#define DIRECTION_CACHE_RANGE 5
#define DIRECTION_CACHE_SIZE  (DIRECTION_CACHE_RANGE * 2 + 1)

static int GetDirection(int dx, int dy)
{
    static int cache[DIRECTION_CACHE_SIZE][DIRECTION_CACHE_SIZE];
    static bool filled = false;
    if (dx >= -DIRECTION_CACHE_RANGE && dx <= DIRECTION_CACHE_RANGE &&
        dy >= -DIRECTION_CACHE_RANGE && dy <= DIRECTION_CACHE_RANGE) {
        if (!filled) {
            for (int i = -DIRECTION_CACHE_RANGE; i <= DIRECTION_CACHE_RANGE; i++)
                for (int j = -DIRECTION_CACHE_RANGE; j <= DIRECTION_CACHE_RANGE; j++)
                    cache[i + DIRECTION_CACHE_RANGE][j + DIRECTION_CACHE_RANGE] =
                        DoGetDirection(i, j);
            filled = true;
        }
        return cache[dx + DIRECTION_CACHE_RANGE][dy + DIRECTION_CACHE_RANGE];
    }
    return DoGetDirection(dx, dy);
}

#define TRACKER_INDEX(s, d) (((s)->num_tracker + (s)->cur_tracker - (d)) % (s)->num_tracker)

static void FeedTrackers(DeviceVelocityPtr vel, double dx, double dy, int cur_t)
{
    for (int n = 0; n < vel->num_tracker; n++) {
        vel->tracker[n].dx += dx;
        vel->tracker[n].dy += dy;
    }
    int n = (vel->cur_tracker + 1) % vel->num_tracker;
    vel->tracker[n].dx = 0.0;
    vel->tracker[n].dy = 0.0;
    vel->tracker[n].time = cur_t;
    vel->tracker[n].dir = GetDirection((int)dx, (int)dy);
    vel->cur_tracker = n;
}

static double CalcTracker(const MotionTracker *tracker, int cur_t)
{
    double dist = sqrt(tracker->dx * tracker->dx + tracker->dy * tracker->dy);
    int dtime = cur_t - tracker->time;
    return dtime > 0 ? dist / dtime : 0;
}

static double QueryTrackers(DeviceVelocityPtr vel, int cur_t)
{
    int dir = UNDEFINED;
    double result = 0, initial_velocity = 0, velocity_diff = 0, velocity_factor = 0;
    bool have_initial = false;
    for (int offset = 1; offset < vel->num_tracker; offset++) {
        MotionTracker *tracker = &vel->tracker[TRACKER_INDEX(vel, offset)];
        int age_ms = cur_t - tracker->time;
        if (age_ms >= vel->reset_time || age_ms < 0)
            break;
        dir &= tracker->dir;
        if (dir == 0)
            break;
        double tracker_velocity =
            CalcTracker(tracker, cur_t) * vel->corr_mul * vel->const_acceleration;
        if ((!have_initial || offset <= vel->initial_range) && tracker_velocity != 0.0) {
            result = initial_velocity = tracker_velocity;
            have_initial = true;
            continue;
        }
        if (tracker_velocity == 0.0)
            continue;
        velocity_diff = fabs(initial_velocity - tracker_velocity);
        velocity_factor = velocity_diff / (initial_velocity + tracker_velocity);
        if (velocity_diff > vel->max_diff && velocity_factor >= vel->max_rel_diff)
            break;
        result = tracker_velocity;
    }
    if (result == 0.0)
        return 0;
    return result;
}

BOOL ProcessVelocityData2D(DeviceVelocityPtr vel, double dx, double dy, int time)
{
    vel->last_velocity = vel->velocity;
    FeedTrackers(vel, dx, dy, time);
    double velocity = QueryTrackers(vel, time);
    vel->velocity = velocity;
    return velocity == 0;
}

// ---- profiles -------------------------------------------------------------------------------

static inline double ApplySimpleSoftening(double prev_delta, double delta)
{
    double result = delta;
    if (delta < -1.0 || delta > 1.0) {
        if (delta > prev_delta)
            result -= 0.5;
        else if (delta < prev_delta)
            result += 0.5;
    }
    return result;
}

static void ApplySoftening(DeviceVelocityPtr vel, double *fdx, double *fdy)
{
    if (vel->use_softening) {
        *fdx = ApplySimpleSoftening(vel->last_dx, *fdx);
        *fdy = ApplySimpleSoftening(vel->last_dy, *fdy);
    }
}

static void ApplyConstantDeceleration(DeviceVelocityPtr vel, double *fdx, double *fdy)
{
    *fdx *= vel->const_acceleration;
    *fdy *= vel->const_acceleration;
}

double BasicComputeAcceleration(DeviceIntPtr dev, DeviceVelocityPtr vel, double velocity,
                                double threshold, double acc)
{
    double result = vel->Profile(dev, vel, velocity, threshold, acc);
    if (result < vel->min_acceleration)
        result = vel->min_acceleration;
    return result;
}

static double ComputeAcceleration(DeviceIntPtr dev, DeviceVelocityPtr vel, double threshold,
                                  double acc)
{
    if (vel->velocity <= 0)
        return 1;
    if (vel->average_accel && vel->velocity != vel->last_velocity) {
        double result = BasicComputeAcceleration(dev, vel, vel->velocity, threshold, acc);
        result += BasicComputeAcceleration(dev, vel, vel->last_velocity, threshold, acc);
        result += 4.0 * BasicComputeAcceleration(dev, vel, (vel->last_velocity + vel->velocity) / 2,
                                                 threshold, acc);
        return result / 6.0;
    }
    return BasicComputeAcceleration(dev, vel, vel->velocity, threshold, acc);
}

static inline double CalcPenumbralGradient(double x)
{
    x *= 2.0;
    x -= 1.0;
    return 0.5 + (x * sqrt(1.0 - x * x) + asin(x)) / M_PI;
}

static double PolynomialAccelerationProfile(DeviceIntPtr, DeviceVelocityPtr, double velocity,
                                            double, double acc)
{
    return pow(velocity, (acc - 1.0) * 0.5);
}

static double SimpleSmoothProfile(DeviceIntPtr, DeviceVelocityPtr, double velocity,
                                  double threshold, double acc)
{
    if (velocity < 1.0f)
        return CalcPenumbralGradient(0.5 + velocity * 0.5) * 2.0f - 1.0f;
    if (threshold < 1.0f)
        threshold = 1.0f;
    if (velocity <= threshold)
        return 1;
    velocity /= threshold;
    if (velocity >= acc)
        return acc;
    return 1.0f + (CalcPenumbralGradient(velocity / acc) * (acc - 1.0f));
}

static double ClassicProfile(DeviceIntPtr dev, DeviceVelocityPtr vel, double velocity,
                             double threshold, double acc)
{
    if (threshold > 0)
        return SimpleSmoothProfile(dev, vel, velocity, threshold, acc);
    return PolynomialAccelerationProfile(dev, vel, velocity, 0, acc);
}

static double PowerProfile(DeviceIntPtr, DeviceVelocityPtr vel, double velocity, double threshold,
                           double acc)
{
    acc = (acc - 1.0) * 0.1f + 1.0;
    if (velocity <= threshold)
        return vel->min_acceleration;
    return (pow(acc, velocity - threshold) * vel->min_acceleration);
}

static double SmoothLinearProfile(DeviceIntPtr, DeviceVelocityPtr vel, double velocity,
                                  double threshold, double acc)
{
    if (acc > 1.0)
        acc -= 1.0;
    else
        return 1.0;
    double nv = (velocity - threshold) * acc * 0.5;
    double res;
    if (nv < 0) {
        res = 0;
    } else if (nv < 2) {
        res = CalcPenumbralGradient(nv * 0.25) * 2.0;
    } else {
        nv -= 2.0;
        res = nv * 2.0 / M_PI + 1.0;
    }
    res += vel->min_acceleration;
    return res;
}

static double SmoothLimitedProfile(DeviceIntPtr, DeviceVelocityPtr vel, double velocity,
                                   double threshold, double acc)
{
    if (velocity >= threshold || threshold == 0.0)
        return acc;
    velocity /= threshold;
    double res = CalcPenumbralGradient(velocity) * (acc - vel->min_acceleration);
    return res + vel->min_acceleration;
}

static double LinearProfile(DeviceIntPtr, DeviceVelocityPtr, double velocity, double, double acc)
{
    return acc * velocity;
}

static double NoProfile(DeviceIntPtr, DeviceVelocityPtr, double, double, double) { return 1.0; }

PointerAccelerationProfileFunc GetAccelerationProfile(DeviceVelocityPtr vel, int profile_num)
{
    switch (profile_num) {
    case AccelProfileClassic:
        return ClassicProfile;
    case AccelProfileDeviceSpecific:
        return vel->deviceSpecificProfile;
    case AccelProfilePolynomial:
        return PolynomialAccelerationProfile;
    case AccelProfileSmoothLinear:
        return SmoothLinearProfile;
    case AccelProfileSimple:
        return SimpleSmoothProfile;
    case AccelProfilePower:
        return PowerProfile;
    case AccelProfileLinear:
        return LinearProfile;
    case AccelProfileSmoothLimited:
        return SmoothLimitedProfile;
    case AccelProfileNone:
        return NoProfile;
    default:
        return nullptr;
    }
}

int SetAccelerationProfile(DeviceVelocityPtr vel, int profile_num)
{
    PointerAccelerationProfileFunc profile = GetAccelerationProfile(vel, profile_num);
    if (!profile && profile_num != -100)
        return FALSE;
    free(vel->profile_private);
    vel->profile_private = nullptr;
    vel->Profile = profile;
    vel->statistics.profile_number = profile_num;
    return TRUE;
}

void SetDeviceSpecificAccelerationProfile(DeviceVelocityPtr vel,
                                          PointerAccelerationProfileFunc profile)
{
    if (vel)
        vel->deviceSpecificProfile = profile;
}

// ---- the schemes ------------------------------------------------------------------------------

void acceleratePointerPredictable(DeviceIntPtr dev, ValuatorMask *val, CARD32 evtime)
{
    DeviceVelocityPtr velocitydata = GetDevicePredictableAccelData(dev);
    if (valuator_mask_num_valuators(val) == 0 || !velocitydata)
        return;
    if (velocitydata->statistics.profile_number == AccelProfileNone &&
        velocitydata->const_acceleration == 1.0)
        return;

    double dx = 0, dy = 0;
    if (valuator_mask_isset(val, 0))
        dx = valuator_mask_get_double(val, 0);
    if (valuator_mask_isset(val, 1))
        dy = valuator_mask_get_double(val, 1);

    if (dx != 0.0 || dy != 0.0) {
        BOOL soften = !ProcessVelocityData2D(velocitydata, dx, dy, (int)evtime);
        if (dev->ptrfeed && dev->ptrfeed->ctrl.num) {
            double mult = ComputeAcceleration(dev, velocitydata, dev->ptrfeed->ctrl.threshold,
                                              (double)dev->ptrfeed->ctrl.num /
                                                  (double)dev->ptrfeed->ctrl.den);
            if (mult != 1.0 || velocitydata->const_acceleration != 1.0) {
                if (mult > 1.0 && soften)
                    ApplySoftening(velocitydata, &dx, &dy);
                ApplyConstantDeceleration(velocitydata, &dx, &dy);
                if (dx != 0.0)
                    valuator_mask_set_double(val, 0, mult * dx);
                if (dy != 0.0)
                    valuator_mask_set_double(val, 1, mult * dy);
            }
        }
    }
    velocitydata->last_dx = dx;
    velocitydata->last_dy = dy;
}

void acceleratePointerLightweight(DeviceIntPtr dev, ValuatorMask *val, CARD32)
{
    if (!valuator_mask_num_valuators(val))
        return;
    int dx = 0, dy = 0;
    if (valuator_mask_isset(val, 0))
        dx = valuator_mask_get(val, 0);
    if (valuator_mask_isset(val, 1))
        dy = valuator_mask_get(val, 1);
    if (!dx && !dy)
        return;
    if (!dev->ptrfeed || !dev->ptrfeed->ctrl.num)
        return;
    PtrCtrl &ctrl = dev->ptrfeed->ctrl;
    if (ctrl.threshold) {
        if ((abs(dx) + abs(dy)) >= ctrl.threshold) {
            if (dx)
                valuator_mask_set_double(val, 0, (double)dx * ctrl.num / ctrl.den);
            if (dy)
                valuator_mask_set_double(val, 1, (double)dy * ctrl.num / ctrl.den);
        }
    } else {
        double mult = pow((double)dx * dx + (double)dy * dy,
                          ((double)ctrl.num / (double)ctrl.den - 1.0) / 2.0) /
                      2.0;
        if (dx)
            valuator_mask_set_double(val, 0, mult * dx);
        if (dy)
            valuator_mask_set_double(val, 1, mult * dy);
    }
}
