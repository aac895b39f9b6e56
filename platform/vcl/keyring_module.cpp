// The keyring module (kestrov-keyring.so): QtKeychain behind two entry points, loaded by the
// program at the first secret it reads or stores (keyring.cpp), so that a start-up does not load
// QtKeychain and D-Bus.
#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include "platform/vcl/internal/keyring_module.h"
#include "platform/vcl/internal/qt_convert.h"

namespace {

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

extern "C" __attribute__((visibility("default"))) void kestrov_keyring_read(const std::string* service,
                                                                         const std::string* key, KeyringAnswer* answer)
{
    auto* job = new QKeychain::ReadPasswordJob(ToQString(*service));
    job->setKey(ToQString(*key));
    *answer = Run(job, true);
}

extern "C" __attribute__((visibility("default"))) void kestrov_keyring_store(const std::string* service,
                                                                          const std::string* key,
                                                                          const std::string* secret,
                                                                          KeyringAnswer* answer)
{
    if (secret->empty()) {
        auto* job = new QKeychain::DeletePasswordJob(ToQString(*service));
        job->setKey(ToQString(*key));
        *answer = Run(job, false);
        return;
    }
    auto* job = new QKeychain::WritePasswordJob(ToQString(*service));
    job->setKey(ToQString(*key));
    job->setTextData(ToQString(*secret));
    *answer = Run(job, false);
}
