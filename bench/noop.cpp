// A C++ program that does nothing, linked as the program is: what any run of
// a program built that way costs before it does anything (bench/linking.sh).
int main() {
  return 0;
}
