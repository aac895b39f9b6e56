/*
 * Wraps a QTimer, stopped at first and set to one second, whose timeouts reach OnTimer through
 * Dispatch.
 */
#include "platform/vcl/timer.h"

#include <QTimer>

#include "platform/vcl/dispatch.h"

TTimer::TTimer(TComponent* owner) : TComponent(owner), timer_(new QTimer)
{
    timer_->setInterval(1000);
    QObject::connect(timer_, &QTimer::timeout, [this] {
        Dispatch([this] {
            if (OnTimer) OnTimer(this);
        });
    });
}

// The QTimer has no parent, so it is deleted here.
TTimer::~TTimer() { delete timer_; }
void TTimer::SetInterval(int ms) { timer_->setInterval(ms); }
int TTimer::Interval() const { return timer_->interval(); }

void TTimer::SetEnabled(bool enabled)
{
    // Enabling a running timer starts its interval afresh.
    if (enabled) timer_->start();
    else timer_->stop();
}

bool TTimer::Enabled() const { return timer_->isActive(); }
