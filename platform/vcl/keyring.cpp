#include "platform/vcl/keyring.h"

#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include "platform/vcl/internal/qt_convert.h"

namespace {

KeyringStandIn& StandIn()
{
    static KeyringStandIn standIn;
    return standIn;
}

// Runs the job and waits for it, or for the time limit; the job deletes itself once finished,
// also when that is after we stopped waiting.
KeyringAnswer Run(QKeychain::Job* job, bool reading)
{
    KeyringAnswer answer;
    bool done = false;
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* finished) {
        done = true;
        if (finished->error() == QKeychain::NoError) {
            answer.ok = true;
            if (reading) {
                answer.found = true;
                answer.secret = FromQString(static_cast<QKeychain::ReadPasswordJob*>(finished)->textData());
            }
        } else if (finished->error() == QKeychain::EntryNotFound) {
            answer.ok = true;  // nothing to read, or nothing left to delete
        } else {
            answer.error = FromQString(finished->errorString());
            if (answer.error.empty()) answer.error = "the keyring refused (error " + std::to_string(finished->error()) + ")";
        }
        loop.quit();
    });
    QTimer::singleShot(std::chrono::milliseconds(KeyringWait), &loop, &QEventLoop::quit);
    job->setAutoDelete(true);
    // Never the library's fallback into a settings file in the clear.
    job->setInsecureFallback(false);
    job->start();
    if (!done) loop.exec();
    if (!done) answer.error = "the keyring did not answer within " + std::to_string(KeyringWait.count()) + " seconds";
    return answer;
}

}  // namespace

KeyringAnswer ReadKeyringSecret(const std::string& service, const std::string& key)
{
    if (StandIn().read) return StandIn().read(service, key);
    auto* job = new QKeychain::ReadPasswordJob(ToQString(service));
    job->setKey(ToQString(key));
    return Run(job, true);
}

KeyringAnswer StoreKeyringSecret(const std::string& service, const std::string& key, const std::string& secret)
{
    if (StandIn().store) return StandIn().store(service, key, secret);
    if (secret.empty()) {
        auto* job = new QKeychain::DeletePasswordJob(ToQString(service));
        job->setKey(ToQString(key));
        return Run(job, false);
    }
    auto* job = new QKeychain::WritePasswordJob(ToQString(service));
    job->setKey(ToQString(key));
    job->setTextData(ToQString(secret));
    return Run(job, false);
}

void SetKeyringStandIn(KeyringStandIn standIn) { StandIn() = std::move(standIn); }
