#pragma once

#include "support/NetHarness.h"

#include <QCoreApplication>

#include <cstdio>
#include <functional>

// The main of a benchmark that pings the test hosts: runs body inside the test client's namespace, or
// prints why it did nothing (without root, for one) and ends without an error, having nothing to measure.
inline int runWithTestHosts(int argc, char** argv, const std::function<int(TestHosts&, int, char**)>& body)
{
    return TestHosts::main(argc, argv, [&body](int count, char** arguments) {
        QCoreApplication app(count, arguments);
        TestHosts hosts;
        if (!hosts.available()) {
            std::printf("%s: %s\n", qPrintable(QCoreApplication::applicationName()), qPrintable(hosts.whyNot()));
            return 0;
        }
        return body(hosts, count, arguments);
    });
}
