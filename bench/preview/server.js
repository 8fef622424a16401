// Prints some start-up noise, then its address with the monotonic time of the print (nanoseconds, the
// clock of the application's steady clock), then stays up until it is stopped.
for (let i = 0; i < 50; i++) process.stdout.write("starting step " + i + "\n");
const t = process.hrtime.bigint();
process.stdout.write("  Local:   http://localhost:5173/ " + t + "\n");
setInterval(() => {}, 1000);
