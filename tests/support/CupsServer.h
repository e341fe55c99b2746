// A private CUPS server for the printing tests, started by the test itself: its own server root,
// a socket that CUPS_SERVER names, one queue "Lab" made from a test PPD (A4, Letter and A5; three
// trays; 300 and 600 dpi; colour and grey) whose PDF goes to the backend unfiltered, and a
// backend that keeps each job's PDF, title, copies and options. A test that needs it fails when
// cupsd or its tools are missing.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

struct KeptJob {
    std::string pdf; // the file the backend kept
    std::string title;
    int copies = 0;
    std::string options; // as the backend got them: "name=value name=value ..."
    // The value of one option, empty when the job had none.
    std::string Option(const std::string& name) const;
};

class CTestCupsServer {
public:
    ~CTestCupsServer();
    // Starts the server with copies limited to maxCopies and adds the queue as the default.
    // False (with a test failure saying why) when it could not.
    bool Start(int maxCopies = 99);
    void Stop();
    bool Running() const { return m_pid > 0; }
    // Runs one of the CUPS tools (cupsdisable, cupsenable, lpadmin...) against this server.
    bool Tool(const std::vector<std::string>& argv);
    // The jobs the backend kept, oldest first, after waiting up to the time for `count` of them.
    std::vector<KeptJob> Jobs(size_t count = 0, int milliseconds = 5000) const;
    const std::string& Socket() const { return m_socket; }
    static constexpr const char* kQueue = "Lab";

private:
    std::string m_root;
    std::string m_socket;
    pid_t m_pid = -1;
};
