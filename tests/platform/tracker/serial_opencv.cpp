// OpenCV on the calling thread when tests/tsan/run.sh asks for it.
#include "support/SerialOpenCv.hpp"
