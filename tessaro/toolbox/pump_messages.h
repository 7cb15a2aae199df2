#pragma once

// Lets the calling thread's windows answer during a long wait or long work on
// that thread.

// Removes and dispatches (after translating) every message waiting in the
// calling thread's queue, until it is empty; always answers true. An
// exception from a window procedure ends the pump quietly; the messages behind
// it wait for the next pump. A quit request met on the way is dispatched like
// any message and then made again, so the thread's outer message loop still
// ends.
bool PumpMessages();

// While one lives on a thread, PumpMessages there also lets the display's own events
// in now and then (the user's input, the windows' pictures reaching the screen), so
// that a long operation shown in a progress window keeps that window live and its
// Stop pressable. Outside such an operation a pump dispatches only what is queued.
class DisplayTurnsWhilePumping {
public:
    DisplayTurnsWhilePumping();
    ~DisplayTurnsWhilePumping();
    DisplayTurnsWhilePumping(const DisplayTurnsWhilePumping&) = delete;
    DisplayTurnsWhilePumping& operator=(const DisplayTurnsWhilePumping&) = delete;
};
