#pragma once
// The program's main window for fuzz targets: made once per process, headless, in a temporary
// run folder that links the generated pictures, with the error box recorded instead of shown.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Makes the application object and Form1 on the first call; later calls do nothing.
void StartProgramOnce();
// What the error box would have shown since the last ClearErrors().
const std::vector<std::string>& RecordedErrors();
void ClearErrors();

// Writes the bytes to a file of the run folder (a plain relative path such as "Kestrov.inf").
void WriteRunFile(const std::string& path, const std::uint8_t* data, std::size_t size);
std::string ReadRunFile(const std::string& path);

// Stops the process with the message when a property of the target does not hold: libFuzzer
// keeps the input that did it.
void Require(bool condition, const std::string& what);
