// The owner tree: an owner destroys what it owns, newest first and each once, also when some of
// it was destroyed earlier by hand or owns components of its own. (Under AddressSanitizer a
// component destroyed twice or never fails the run as well.)
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/vcl/component.h"

namespace {

// Notes its name in the log when destroyed.
class Logged : public TComponent {
public:
    Logged(TComponent* owner, std::string name, std::vector<std::string>& log)
        : TComponent(owner), name_(std::move(name)), log_(log)
    {
    }
    ~Logged() override { log_.push_back(name_); }

private:
    std::string name_;
    std::vector<std::string>& log_;
};

TEST(OwnerTree, OwnerDestroysWhatItOwnsNewestFirstAndEachOnce)
{
    // A component notes itself before it destroys what it owns (its own destructor runs first).
    const struct {
        const char* name;
        std::vector<std::string> deletedByHand;  // before the owner goes
        std::vector<std::string> expected;       // the whole order of destruction
    } cases[] = {
        {"all by the owner", {}, {"owner", "c", "b", "b2", "b1", "a"}},
        {"the newest by hand", {"c"}, {"c", "owner", "b", "b2", "b1", "a"}},
        {"a middle one by hand", {"b"}, {"b", "b2", "b1", "owner", "c", "a"}},
        {"one of its children by hand", {"b1"}, {"b1", "owner", "c", "b", "b2", "a"}},
        {"everything by hand", {"a", "b", "c"}, {"a", "b", "b2", "b1", "c", "owner"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> log;
        auto* owner = new Logged(nullptr, "owner", log);
        std::map<std::string, TComponent*> made;
        made["a"] = new Logged(owner, "a", log);
        made["b"] = new Logged(owner, "b", log);
        made["b1"] = new Logged(made["b"], "b1", log);
        made["b2"] = new Logged(made["b"], "b2", log);
        made["c"] = new Logged(owner, "c", log);
        EXPECT_EQ(made["b1"]->Owner(), made["b"]);
        for (const std::string& name : c.deletedByHand) delete made[name];
        delete owner;
        EXPECT_EQ(log, c.expected);
    }
}

}  // namespace
