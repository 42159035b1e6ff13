// Pointer acceleration: the scheme table, the predictable scheme's velocity
// estimate and profiles, and the lightweight scheme.
#pragma once

#include "inputstr.h"

#define PtrAccelNoOp        0
#define PtrAccelPredictable 1
#define PtrAccelLightweight 2
#define PtrAccelDefault     PtrAccelPredictable

#define AccelProfileNone           -1
#define AccelProfileClassic        0
#define AccelProfileDeviceSpecific 1
#define AccelProfilePolynomial     2
#define AccelProfileSmoothLinear   3
#define AccelProfileSimple         4
#define AccelProfilePower          5
#define AccelProfileLinear         6
#define AccelProfileSmoothLimited  7
#define AccelProfileLAST           AccelProfileSmoothLimited

struct _DeviceVelocityRec;
typedef double (*PointerAccelerationProfileFunc)(DeviceIntPtr dev, struct _DeviceVelocityRec *vel,
                                                 double velocity, double threshold,
                                                 double accelCoeff);

typedef struct _MotionTracker {
    double dx, dy;
    int time;
    int dir;
} MotionTracker, *MotionTrackerPtr;

// The predictable scheme's state; made with the scheme, freed by its clean-up.
typedef struct _DeviceVelocityRec {
    MotionTrackerPtr tracker;
    int num_tracker;
    int cur_tracker;
    double velocity;
    double last_velocity;
    double last_dx;
    double last_dy;
    double corr_mul;
    double const_acceleration;
    double min_acceleration;
    short reset_time;
    short use_softening;
    double max_rel_diff;
    double max_diff;
    int initial_range;
    Bool average_accel;
    PointerAccelerationProfileFunc Profile;
    PointerAccelerationProfileFunc deviceSpecificProfile;
    void *profile_private;
    struct {
        int profile_number;
    } statistics;
} DeviceVelocityRec, *DeviceVelocityPtr;

typedef struct _PredictableAccelSchemeRec {
    DeviceVelocityPtr vel;
    long *prop_handlers;
    int num_prop_handlers;
} PredictableAccelSchemeRec, *PredictableAccelSchemePtr;

extern ValuatorAccelerationRec pointerAccelerationScheme[];

void InitVelocityData(DeviceVelocityPtr vel);
void InitTrackers(DeviceVelocityPtr vel, int ntracker);
void FreeVelocityData(DeviceVelocityPtr vel);
BOOL ProcessVelocityData2D(DeviceVelocityPtr vel, double dx, double dy, int time);
double BasicComputeAcceleration(DeviceIntPtr dev, DeviceVelocityPtr vel, double velocity,
                                double threshold, double acc);
int SetAccelerationProfile(DeviceVelocityPtr vel, int profile_num);
void SetDeviceSpecificAccelerationProfile(DeviceVelocityPtr vel,
                                          PointerAccelerationProfileFunc profile);
PointerAccelerationProfileFunc GetAccelerationProfile(DeviceVelocityPtr vel, int profile_num);
DeviceVelocityPtr GetDevicePredictableAccelData(DeviceIntPtr dev);
Bool InitPredictableAccelerationScheme(DeviceIntPtr dev, ValuatorAccelerationRec *protoScheme);
void AccelerationDefaultCleanup(DeviceIntPtr dev);
void acceleratePointerPredictable(DeviceIntPtr dev, ValuatorMask *val, CARD32 evtime);
void acceleratePointerLightweight(DeviceIntPtr dev, ValuatorMask *val, CARD32 evtime);
