#pragma once

// A platform service is reached through Service<Interface>::current(). The program always runs on the
// real implementation; a test puts a fake in its place for the lifetime of a Service<Interface>::Override.
namespace platform {

// Each service interface's unit defines this for its interface, returning the real implementation.
template <class Interface>
Interface& realService();

template <class Interface>
class Service {
public:
    static Interface& current()
    {
        Interface* fake = overrideSlot();
        return fake ? *fake : realService<Interface>();
    }

    class Override {
    public:
        explicit Override(Interface& fake) : previous_(overrideSlot()) { overrideSlot() = &fake; }
        ~Override() { overrideSlot() = previous_; }
        Override(const Override&) = delete;
        Override& operator=(const Override&) = delete;

    private:
        Interface* previous_;
    };

private:
    static Interface*& overrideSlot()
    {
        static Interface* fake = nullptr;
        return fake;
    }
};

} // namespace platform
