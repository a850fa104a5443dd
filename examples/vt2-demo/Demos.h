#ifndef VANTREL2_EXAMPLES_DEMOS_H
#define VANTREL2_EXAMPLES_DEMOS_H

// One tour per area of the library, each in its own <Area>Demo.cpp, run in this order by main.
void RunErrorDemo();
void RunCamerasDemo();
void RunPropertiesDemo();
// networkReady: the process entered its private network namespace.
void RunGigEDemo(bool networkReady);
void RunVideoModeDemo();
void RunGigEStreamDemo(bool networkReady);
// networkReady: the GigE cameras are shown too.
void RunCameraInfoDemo(bool networkReady);
// networkReady: a simulated GigE camera is listed too.
void RunBusManagerDemo(bool networkReady);
void RunFilesDemo();
void RunImageDemo();
void RunDemosaicDemo();
void RunAviDemo();

#endif  // VANTREL2_EXAMPLES_DEMOS_H
