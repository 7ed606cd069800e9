#include "support/TestCertificates.h"

#include "support/CommandOutput.h"

// The benchmarks make their authority with the same tool.
TestCertificates MakeTestCertificates(const std::string& folder) {
    CommandOutput("'" OGC_SOURCE_DIR "/tools/make-test-ca' '" + folder +
                  "' 127.0.0.1 elsewhere=elsewhere.invalid 2>&1");
    return TestCertificates{folder + "/ca.pem", folder + "/server.pem", folder + "/server.key",
                            folder + "/elsewhere.pem", folder + "/elsewhere.key"};
}
