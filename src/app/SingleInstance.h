#pragma once
// One server to a machine. A second copy would bind the same ports with address reuse and
// take over part of the first: the companion link's port and a second stream of every
// camera on the group. The guard is an abstract unix socket name, bound without reuse, so it
// covers every copy whatever its folder, needs no file and goes with the process however it
// ends. Abstract names belong to the network namespace: each private namespace of the tests
// has a guard of its own.
#include <string>

class SingleInstance {
public:
    enum class Outcome {
        Acquired,  // this process is the one server
        Taken,     // another process holds the name
        Unguarded  // no socket, or the bind failed for another reason: the start goes on unguarded
    };

    static constexpr const char* kName = "mirva-server.single-instance";

    // Tries to bind the name; holds it until destruction.
    explicit SingleInstance(const std::string& name = kName);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    Outcome outcome() const { return result; }
    // The errno of the failed call when not Acquired.
    int error() const { return errorCode; }

private:
    int fd = -1;
    Outcome result = Outcome::Unguarded;
    int errorCode = 0;
};
