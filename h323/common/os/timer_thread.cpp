/*
 * Runs the periodic platform timer on its own thread and passes each tick, with the stop flag, to
 * the Kernel given as context.
 */
#include "timer_thread.h"

#include "kernel.h"

TimerThread::~TimerThread() {
  if (state() == running) Thread::stop();
  wait();
}

void TimerThread::run(void* context) { wait_periodic(context, PERIOD_MS); }

void TimerThread::on_stop() { plTimer::stop(); }

void TimerThread::tick(void* context) {
  static_cast<Kernel*>(context)->timer_tick(stop_requested());
}
