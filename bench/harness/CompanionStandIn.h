#pragma once
// The companion program as the soak run installs it: it listens for the server's commands
// on 127.0.0.1:3003, announces its encoders with one "connectReport" each (sent again until
// it is sure that the server's port 3002 is open), then reports a new raw value for each of
// them at a fixed rate until it is ended.
#include <string>
#include <vector>

class CompanionStandIn {
public:
    CompanionStandIn(std::vector<std::string> ids, int reportsPerSecond);
    // Runs until the process is terminated.
    int run();

private:
    const std::vector<std::string> ids;
    const int reportsPerSecond;
};
