// The application object with the single-instance test.
#include "single_application.h"

CSingleApplication::CSingleApplication(int& argc, char** argv)
    : QApplication(argc, argv), m_instance(std::make_unique<CSingleInstance>(applicationName())) {}

CSingleApplication::~CSingleApplication() = default;
