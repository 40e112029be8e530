export class A { m(x: number): string { return `${x}`; } }
