#include "Drive.h"

namespace sv
{
void DriveStage::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    toneL.state = 0.0f;
    toneR.state = 0.0f;
}

void DriveStage::update (float driveAmt, float driveTone)
{
    const float a = clampValue (driveAmt, 0.0f, 1.0f);
    preGain = 1.0f + 8.0f * a;
    makeup = 1.0f / (0.4f + 0.6f * preGain);

    const float t = clampValue (driveTone, 0.0f, 1.0f);
    const float cutoff = 1500.0f + 14000.0f * t;
    toneL.coefficient = toneR.coefficient = onePoleCoefficient (cutoff, sampleRate);
}
} // namespace sv
