#include "record/integrator.h"

void ChargeIntegrator::Add(std::chrono::steady_clock::time_point when, double amperes, double watts, bool afterGap)
{
    if (last_ && !afterGap && when > last_->when && when - last_->when <= MaxGap) {
        const double seconds = std::chrono::duration<double>(when - last_->when).count();
        ampereSeconds_ += (last_->amperes + amperes) / 2 * seconds;
        wattSeconds_ += (last_->watts + watts) / 2 * seconds;
    }
    last_ = Sample{when, amperes, watts};
}

void ChargeIntegrator::Reset()
{
    last_.reset();
    ampereSeconds_ = 0;
    wattSeconds_ = 0;
}
